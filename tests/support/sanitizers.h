#pragma once
// TAVELUNE_ADDRESS_SANITIZER is 1 when the program is built with the address sanitizer, which
// GCC and clang announce differently.
#if defined(__SANITIZE_ADDRESS__)
#define TAVELUNE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVELUNE_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef TAVELUNE_ADDRESS_SANITIZER
#define TAVELUNE_ADDRESS_SANITIZER 0
#endif
