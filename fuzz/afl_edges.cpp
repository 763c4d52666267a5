// AFL++'s edge map filled from g++'s coverage hook, for the fuzz targets built
// with VEKT_FUZZ_EDGES (every file compiled with -fsanitize-coverage=trace-pc):
// g++ 12 cannot load Debian's AFL++ plugin (afl-g++-fast), and AFL++'s classic
// afl-g++ brings a fork server of its own that knows no persistent mode. So
// the targets are built by g++ itself, and AFL++'s runtime (afl-compiler-rt.o,
// in VEKT_FUZZ_ENGINE) gives the fork server, the persistent loop and the map
// this hook writes to.
#include <cstdint>

extern "C" {
// AFL++'s map, a dummy until the fuzzer's is mapped.
extern std::uint8_t *__afl_area_ptr;
// AFL++'s last block of this thread, which its persistent loop clears before
// each input: an input's first edge does not depend on the input before.
extern __thread std::uint16_t __afl_prev_loc[];
// The linker's: where the program is loaded.
extern const char __executable_start[];
void __sanitizer_cov_trace_pc();
}

// Each branch reached is a block, each pair of blocks in a row an edge, kept as
// AFL++ keeps them in its map of 64 KiB: the block's hash against the previous
// one's, halved. The block is its offset in the program, the same from run to
// run.
extern "C" __attribute__((no_sanitize_coverage, no_sanitize("address", "undefined"))) void
__sanitizer_cov_trace_pc() {
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)) -
                            reinterpret_cast<std::uintptr_t>(__executable_start);
  const auto block = static_cast<std::uint16_t>((at * 0x9E3779B97F4A7C15u) >> 48);
  ++__afl_area_ptr[block ^ __afl_prev_loc[0]];
  __afl_prev_loc[0] = block >> 1;
}
