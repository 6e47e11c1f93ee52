# Warnings for every target, and the sanitizers for the test build.
add_compile_options(-Wall -Wextra)

if(QELMO_SANITIZE)
  if(WIN32)
    message(FATAL_ERROR "QELMO_SANITIZE is for the native build only")
  endif()
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
