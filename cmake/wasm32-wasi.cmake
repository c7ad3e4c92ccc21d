# Cross-compiling for the WebAssembly system interface with Debian's clang-19 and wasi-libc, for
# the module that a published page runs (see src/publish/CMakeLists.txt).
set(CMAKE_SYSTEM_NAME WASI)
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})  # Platform/WASI.cmake
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(CMAKE_C_COMPILER clang-19)
set(CMAKE_CXX_COMPILER clang++-19)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
# No exceptions: every error is a value already; libfmt reports a bad format by stopping.
set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions -DFMT_EXCEPTIONS=0 -DJSON_NOEXCEPTION")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-mexec-model=reactor -Wl,--gc-sections")
set(ORVEL_THREADS OFF CACHE BOOL "" FORCE)
set(ORVEL_PLATFORM browser CACHE STRING "" FORCE)
