# The hardening Debian builds its packages with, in every build the package
# may be made from: stack protector, fortified libc calls (which need an
# optimised build), PIE, and a read-only relocation table bound at start.
# Sanitizer and fuzz builds go without: their runtimes replace the same calls.
if(NOT RP_SANITIZE AND NOT RP_FUZZ)
  add_compile_options(-fstack-protector-strong)
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  add_link_options(-Wl,-z,relro,-z,now)
endif()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()
