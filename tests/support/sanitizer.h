/*
 * sanitizer.h - whether the test program runs under the address sanitizer
 *
 *   OV_TEST_ASAN   defined (1) in a build with the address sanitizer, by
 *                  either compiler
 */
#ifndef OV_TESTS_SUPPORT_SANITIZER_H
#define OV_TESTS_SUPPORT_SANITIZER_H

#if defined(__SANITIZE_ADDRESS__)
#define OV_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OV_TEST_ASAN 1
#endif
#endif

#endif
