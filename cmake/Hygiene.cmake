# Warnings for every target, and the sanitizers for the test build.
add_compile_options(-Wall -Wextra)
if(WIN32 AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # gcc 12 warns falsely about "literal" + std::string temporaries once
  # inlined (its bug 105329); the warning says nothing about our code.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
endif()

if(QELMO_SANITIZE)
  if(WIN32)
    message(FATAL_ERROR "QELMO_SANITIZE is for the native build only")
  endif()
  # Line tables are all a sanitizer's report needs; full debug information
  # would add a fifth to every compile of the test build.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -g1)
  add_link_options(-fsanitize=address,undefined)
endif()
