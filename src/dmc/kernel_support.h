#pragma once

// The fast kernel is written with the GCC and Clang vector extensions. Where they are missing,
// or MORVEL_PORTABLE is defined, it is not built and encoder_kernels() holds the reference alone.
#if !defined(MORVEL_PORTABLE) && defined(__has_builtin)
#if __has_builtin(__builtin_shufflevector) && __has_builtin(__builtin_convertvector)
#define MORVEL_FAST_KERNEL 1
#endif
#endif
#ifndef MORVEL_FAST_KERNEL
#define MORVEL_FAST_KERNEL 0
#endif
