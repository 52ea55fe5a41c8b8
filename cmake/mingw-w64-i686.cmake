# The 32-bit Windows build: the one that starts on every Windows, 32-bit and
# 64-bit.
set(mingw_processor i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

# This machine runs no 32-bit Windows program (its Wine has no 32-bit side):
# the 32-bit build is built and checked, not run.
