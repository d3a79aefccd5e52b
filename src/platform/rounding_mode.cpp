// The floating-point rounding mode, read and set for the C++ run-time's
// number conversions (std::from_chars, std::to_chars), which save, set and
// restore it.  The run-time is linked into the library, and these two are
// all it would take from the maths library; defining them here keeps that
// library out of every CGI request's start.  They set the x87 and SSE
// units alike, as the C library does.
#if defined(__x86_64__)

// Local to the library: the compiler takes these two for its built-ins and
// drops a visibility attribute on them.
__asm__(".hidden fegetround\n\t.hidden fesetround");

namespace {
constexpr int rounding_bits = 0xc00;  // FE_TONEAREST .. FE_TOWARDZERO
}

extern "C" int fegetround() noexcept {
    unsigned short control;
    __asm__("fnstcw %0" : "=m"(control));
    return control & rounding_bits;
}

extern "C" int fesetround(int mode) noexcept {
    if ((mode & ~rounding_bits) != 0) return 1;
    unsigned short control;
    __asm__("fnstcw %0" : "=m"(control));
    control = static_cast<unsigned short>((control & ~rounding_bits) | mode);
    __asm__ volatile("fldcw %0" : : "m"(control));
    unsigned int sse;
    __asm__("stmxcsr %0" : "=m"(sse));
    sse = (sse & ~(static_cast<unsigned int>(rounding_bits) << 3)) | (static_cast<unsigned int>(mode) << 3);
    __asm__ volatile("ldmxcsr %0" : : "m"(sse));
    return 0;
}

#endif
