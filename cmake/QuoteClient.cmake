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
elseif(QZ_SANITIZE STREQUAL "fuzz")
  # libFuzzer lane: coverage for the fuzzer plus ASan and UBSan on every
  # source; any UBSan finding stops the run. The targets link the fuzzer.
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QZ_SANITIZE=fuzz needs clang (e.g. CXX=clang++-14)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(NOT QZ_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QZ_SANITIZE must be empty, thread, address or fuzz")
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
