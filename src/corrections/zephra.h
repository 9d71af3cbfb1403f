/*
 * zephra.h - the diagnostic upload (source unit "ZephraManager")
 *
 *   Zephra_UploadData    one HTTP/1.1 POST of a piece of diagnostic data
 *   Zephra_SendRequest   connect, send, receive and log the answer
 *   Zephra_FilterText    keeps 0-9 A-Z a-z . - _ of a text
 *   Zephra_ParseIPv4     dotted-decimal text to four bytes (4) or refusal (0)
 *   Zephra_ReadEndpoint  the configured host, port, fallback address and token
 *   Zephra_LookupWithin  the host's first IPv4 address, or nothing by a deadline
 *   Zephra_SetLookup     the name lookup and its deadline (tests)
 *   Zephra_FinishLookup  waits for the lookup in flight (the final TerminateLib)
 *
 * Nothing is built in: the endpoint and the bearer token come from section
 * "Orvane" of "Orvane.ini" ("UploadHost", "UploadPort", "UploadFallbackAddress",
 * "UploadTokenFile"). Without a valid token nothing is sent. The token is
 * never logged.
 */
#ifndef OV_CORRECTIONS_ZEPHRA_H
#define OV_CORRECTIONS_ZEPHRA_H

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

constexpr size_t kZephraMaxBody = size_t(256) << 20;  /* larger bodies are refused */
constexpr int kZephraTimeoutMs = 5000;                /* per phase: connect, send, receive */
constexpr size_t kZephraHostMax = 200;                /* characters of a host text */

struct ZephraEndpoint {
  bool hasToken;
  bool hasHost;
  bool hasFallback;
  char host[kZephraHostMax + 1];
  uint16_t port;
  uint8_t fallback[4];
  char token[65];
};

/* Fills *pEnd from the settings; false when the argument is null. */
bool Zephra_ReadEndpoint(ZephraEndpoint* pEnd);
/* Reads a token file: a regular file (no final symbolic link) of the effective
 * user without group or other access, holding 64 lower-case hexadecimal digits
 * (a final line break allowed). true with out[0..64] filled. */
bool Zephra_ReadTokenFile(const char* path, char out[65]);

/* A name lookup: the first IPv4 address of host in *out and true, or false.
 * It may block for as long as the resolver takes. */
typedef bool (*ZephraLookupFn)(const char* host, struct in_addr* out);
/* Looks host up on the module's lookup thread and waits for it at most the
 * lookup deadline; false when the lookup failed or did not answer in time
 * (the caller stops waiting; a late answer is dropped), and at once while an
 * earlier lookup that outran its deadline still runs: one lookup at most is
 * in flight. */
bool Zephra_LookupWithin(const char* host, struct in_addr* out);
/* Waits until no lookup is in flight and its thread has ended (the final
 * TerminateLib). */
void Zephra_FinishLookup();
/* Replaces the lookup (null: the system's getaddrinfo) and its deadline in
 * milliseconds (0 or less: kZephraTimeoutMs). */
void Zephra_SetLookup(ZephraLookupFn lookup, int deadlineMs);

/* timeoutMs bounds each phase (connect, send, receive); the export always
 * passes kZephraTimeoutMs. */
void Zephra_UploadData(const void* pBody, int BodyLen, const char* szLog, const char* szFile, const char* szIP,
                       uint16_t port, int timeoutMs = kZephraTimeoutMs);
/* address null or addrLen 0: the endpoint's host (or fallback) and port. */
void Zephra_SendRequest(const uint8_t* request, int requestLen, uint8_t* response, int responseSize,
                        const uint8_t* address, int addrLen, uint16_t port, const ZephraEndpoint* pEnd,
                        int timeoutMs = kZephraTimeoutMs);
int Zephra_FilterText(const char* text, char* out);
int Zephra_ParseIPv4(const char* text, uint8_t out[4]);

#endif
