# Build conventions shared by every target of the project.

if(QZ_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -Wno-tsan)
  add_link_options(-fsanitize=thread)
elseif(QZ_SANITIZE STREQUAL "address")
  # GCC leaves float-cast-overflow out of "undefined"; a double converted to
  # an integer it does not fit is undefined all the same.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined,float-cast-overflow)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
elseif(NOT QZ_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QZ_SANITIZE must be empty, thread or address")
endif()

# Warnings are errors for our own code; third-party headers come in as
# system includes through their imported targets.
function(qz_strict_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror
                         -Wno-deprecated-declarations)
endfunction()

# Sources of one folder (headers included, so AUTOMOC sees every Q_OBJECT).
function(qz_glob_sources out dir)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS
       "${dir}/*.cpp" "${dir}/*.h")
  set(${out} ${found} PARENT_SCOPE)
endfunction()
