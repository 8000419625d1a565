/*
 * Document filters for the tests, one behaviour per build (chosen by a
 * macro): each reads its document through the stream's callbacks and acts as
 * its name says. Built as "RTF2TXT.so" in a folder of its own per behaviour.
 *
 *   UPPER   the document upper-cased (ASCII), in pieces of 1,000 bytes
 *   LOWER   like UPPER, but lists its extension in lower case ("rtf")
 *   FAIL    the first piece, then an error
 *   CRASH   the first piece, then a crash
 *   HANG    the first piece, then never returns
 *   NAMES   what the callbacks report: name, value, size, end position
 *   INCOMPLETE  lacks CloseFilteredStream
 *   EMPTY   reads the document and gives no text at all
 *   GREEDY  like UPPER, after reserving 600 MiB of memory (not touched)
 */
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <wchar.h>

#include "core/text/filter_abi.h"

#define EXPORT __attribute__((visibility("default")))

typedef struct {
    int calls;
    char text[4096];
    size_t textLen, textPos;
} State;

EXPORT const wchar_t* GetFilterExtensions(void) {
#if defined(LOWER)
    return L"rtf\0";
#else
    return L"TXT\0RTF\0";
#endif
}

EXPORT int32_t CreateFilteredStream(PgrFilterStream* s) {
    if (s->size != sizeof(PgrFilterStream) || s->filterData != NULL) return 22;
    State* st = calloc(1, sizeof(State));
    if (st == NULL) return 12;
    s->filterData = st;
#if defined(GREEDY)
    void* big = malloc((size_t)600 << 20);
    if (big == NULL) return 12;
    ((volatile char*)big)[0] = 1;  /* kept, so the compiler cannot drop the pair */
    free(big);
#endif
#if defined(NAMES)
    wchar_t name[512];
    int32_t len = s->getName(s, name, 512);
    uint32_t low = 0, high = 0;
    s->getSize(s, &low, &high);
    int64_t pos = 0;
    uint32_t posHigh = 7;
    s->seek(s, &pos, &posHigh, 2);
    int64_t back = 0;
    s->seek(s, &back, NULL, 0);
    char first = 0;
    uint32_t got = 0;
    s->read(s, &first, 1, &got);
    wchar_t small[4];
    int32_t cutLen = s->getName(s, small, 4);
    char utf8[2048];
    size_t u = 0;
    for (int32_t i = 0; i < len && u + 4 < sizeof utf8; ++i) {
        uint32_t c = (uint32_t)name[i];
        if (c < 0x80) {
            utf8[u++] = (char)c;
        } else if (c < 0x800) {
            utf8[u++] = (char)(0xC0 | (c >> 6));
            utf8[u++] = (char)(0x80 | (c & 0x3F));
        } else if (c >= 0xDC80 && c <= 0xDCFF) {
            utf8[u++] = '?';
        } else if (c < 0x10000) {
            utf8[u++] = (char)(0xE0 | (c >> 12));
            utf8[u++] = (char)(0x80 | ((c >> 6) & 0x3F));
            utf8[u++] = (char)(0x80 | (c & 0x3F));
        } else {
            utf8[u++] = (char)(0xF0 | (c >> 18));
            utf8[u++] = (char)(0x80 | ((c >> 12) & 0x3F));
            utf8[u++] = (char)(0x80 | ((c >> 6) & 0x3F));
            utf8[u++] = (char)(0x80 | (c & 0x3F));
        }
    }
    utf8[u] = 0;
    st->textLen = (size_t)snprintf(st->text, sizeof st->text,
                                   "name=%s\nvalue=%d\nsize=%u/%u\nend=%lld/%u\nfirst=%c\ncut=%d:%d\n", utf8,
                                   (int)s->getValue(s), (unsigned)low, (unsigned)high, (long long)pos,
                                   (unsigned)posHigh, first, (int)cutLen, (int)wcslen(small));
#endif
    return 0;
}

EXPORT int32_t ReadFilteredStream(PgrFilterStream* s, void* buffer, uint32_t capacity, uint32_t* count) {
    State* st = s->filterData;
    *count = 0;
#if defined(NAMES)
    size_t n = st->textLen - st->textPos;
    if (n > capacity) n = capacity;
    memcpy(buffer, st->text + st->textPos, n);
    st->textPos += n;
    *count = (uint32_t)n;
    return 0;
#elif defined(EMPTY)
    char sink[1000];
    uint32_t got = 0;
    (void)capacity;
    (void)buffer;
    while (s->read(s, sink, sizeof sink, &got) == 0 && got > 0) {
    }
    (void)st;
    return 0;
#else
    if (st->calls++ > 0) {
#if defined(FAIL)
        return 5;
#elif defined(CRASH)
        raise(SIGSEGV);
        abort();
#elif defined(HANG)
        for (;;) pause();
#endif
    }
    uint32_t want = capacity < 1000 ? capacity : 1000;
    uint32_t got = 0;
    int32_t rc = s->read(s, buffer, want, &got);
    if (rc != 0) return rc;
    char* p = buffer;
    for (uint32_t i = 0; i < got; ++i) {
        if (p[i] >= 'a' && p[i] <= 'z') p[i] = (char)(p[i] - 32);
    }
    *count = got;
    return 0;
#endif
}

#if !defined(INCOMPLETE)
EXPORT void CloseFilteredStream(PgrFilterStream* s) {
    free(s->filterData);
    s->filterData = NULL;
}
#endif
