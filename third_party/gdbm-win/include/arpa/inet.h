/* Network byte order for gdbm's flat export format, without Winsock. */
#ifndef QELMO_GDBM_WIN_ARPA_INET_H
#define QELMO_GDBM_WIN_ARPA_INET_H
#include <stdint.h>
static inline uint32_t htonl(uint32_t v) { return __builtin_bswap32(v); }
static inline uint32_t ntohl(uint32_t v) { return __builtin_bswap32(v); }
#endif
