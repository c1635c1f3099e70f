# A hook table filled by a designated initialiser that leaves a member out
# never builds, whatever QM_WERROR says: the member would be a null hook.
# Included by every build of the engine (the main one and the fuzz one).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options(-Werror=missing-field-initializers)
else()
  message(FATAL_ERROR "no flag known to make a missing field initialiser an error for ${CMAKE_CXX_COMPILER_ID}")
endif()
