# RP_SANITIZE=ON: every target built with AddressSanitizer and
# UndefinedBehaviorSanitizer (make test-asan, in a build folder of its own).
# Any report ends the program, so a finding fails its test instead of
# scrolling past in the log.
option(RP_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(RP_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(RP_SANITIZE=1)
endif()
