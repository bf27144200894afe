# RP_SANITIZE=ON: every target built with AddressSanitizer and
# UndefinedBehaviorSanitizer (make test-asan, in a build folder of its own).
# Any report ends the program, so a finding fails its test instead of
# scrolling past in the log.
# RP_FUZZ=ON (clang only, make fuzz): the same, and coverage for libFuzzer in
# every library the fuzz targets link.
option(RP_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(RP_FUZZ "Build the libFuzzer programs (clang)" OFF)
if(RP_SANITIZE OR RP_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(RP_SANITIZE=1)
endif()
if(RP_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
