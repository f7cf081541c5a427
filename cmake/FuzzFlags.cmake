# Compile and link flags of the native libFuzzer builds (clang): fuzzer,
# address and undefined-behaviour sanitizers on everything built after this.
# The LZMA SDK reads unaligned words on purpose (x86), so alignment is not checked.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=alignment
                    -fno-sanitize-recover=undefined -g -O1)
add_link_options(-fsanitize=fuzzer,address,undefined)
