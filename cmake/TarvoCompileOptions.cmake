# Options applied to every target of the project.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
# A result that is ignored does not build: Result and Status are [[nodiscard]], and a failure must
# be handled, passed on, or dropped on purpose with a cast to void.
add_compile_options(-Werror=unused-result)

if(WIN32)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
  # One self-contained executable: the C++ runtime, winpthread and zlib linked in.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

if(TARVO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
