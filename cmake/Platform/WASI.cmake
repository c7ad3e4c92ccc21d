# The WebAssembly system interface, the system of cmake/wasm32-wasi.cmake: programs are modules.
set(CMAKE_EXECUTABLE_SUFFIX .wasm)
