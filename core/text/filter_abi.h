#ifndef PGR_CORE_TEXT_FILTER_ABI_H
#define PGR_CORE_TEXT_FILTER_ABI_H
/*
 * The interface between the program and a document filter library: a shared
 * object "NAME.so" in the program's filter folder that turns one kind of
 * document into plain text. Plain C, so a filter can be written in C or C++.
 *
 * A filter exports four functions with C linkage:
 *
 *   const wchar_t* GetFilterExtensions(void);
 *       The extensions it converts, without the dot and in upper case, as
 *       NUL-terminated wide strings one after another, ended by an empty one
 *       (L"PDF\0"). Only a listed extension is converted.
 *   int32_t CreateFilteredStream(PgrFilterStream* stream);
 *       Starts a conversion of the document behind `stream`; 0 on success.
 *   int32_t ReadFilteredStream(PgrFilterStream* stream, void* buffer,
 *                              uint32_t capacity, uint32_t* count);
 *       Puts up to `capacity` bytes of text into `buffer` and their number
 *       into *count; 0 on success. A count of 0 ends the text.
 *   void CloseFilteredStream(PgrFilterStream* stream);
 *       Ends the conversion and frees what Create made.
 *
 * The filter reads the document only through the callbacks of the stream
 * descriptor, which the program fills. Every callback takes the descriptor
 * first and returns 0 or an errno value.
 */
#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PgrFilterStream PgrFilterStream;

/* The document's size in bytes: low and high 32 bits. */
typedef int32_t (*PgrGetSizeFn)(PgrFilterStream* stream, uint32_t* low, uint32_t* high);
/* Moves the read position: origin 0 from the start, 1 from the current
 * position, 2 from the end. *position is the distance in and the new absolute
 * position out; *high (may be null) receives the position's upper 32 bits. */
typedef int32_t (*PgrSeekFn)(PgrFilterStream* stream, int64_t* position, uint32_t* high, int32_t origin);
/* Reads up to count bytes at the read position; *read = bytes read (0 at the
 * end of the document). */
typedef int32_t (*PgrReadFn)(PgrFilterStream* stream, void* buffer, uint32_t count, uint32_t* read);
/* Copies the document's path into buffer (at most capacity wide characters,
 * terminator included, cut when longer); returns the path's length. Bytes of
 * the path that are not UTF-8 become U+DC00 + byte (U+DC80..U+DCFF). */
typedef int32_t (*PgrGetNameFn)(PgrFilterStream* stream, wchar_t* buffer, uint32_t capacity);
/* The program's context value, -2. */
typedef int32_t (*PgrGetValueFn)(PgrFilterStream* stream);

struct PgrFilterStream {
    uint32_t size;    /* sizeof(PgrFilterStream): a filter checks it */
    void* context;    /* the program's; a filter never touches it */
    void* filterData; /* zero on Create; the filter may keep its state here */
    PgrGetSizeFn getSize;
    PgrSeekFn seek;
    PgrReadFn read;
    PgrGetNameFn getName;
    PgrGetValueFn getValue;
};

typedef const wchar_t* (*PgrGetFilterExtensionsFn)(void);
typedef int32_t (*PgrCreateFilteredStreamFn)(PgrFilterStream* stream);
typedef int32_t (*PgrReadFilteredStreamFn)(PgrFilterStream* stream, void* buffer, uint32_t capacity,
                                           uint32_t* count);
typedef void (*PgrCloseFilteredStreamFn)(PgrFilterStream* stream);

#ifdef __cplusplus
}

#include <cstddef>
// The descriptor is a native in-memory record (pointers of the machine's
// size, naturally aligned), so its layout is checked in those terms.
static_assert(offsetof(PgrFilterStream, size) == 0);
static_assert(offsetof(PgrFilterStream, context) == sizeof(void*));
static_assert(offsetof(PgrFilterStream, filterData) == 2 * sizeof(void*));
static_assert(offsetof(PgrFilterStream, getSize) == 3 * sizeof(void*));
static_assert(offsetof(PgrFilterStream, seek) == 4 * sizeof(void*));
static_assert(offsetof(PgrFilterStream, read) == 5 * sizeof(void*));
static_assert(offsetof(PgrFilterStream, getName) == 6 * sizeof(void*));
static_assert(offsetof(PgrFilterStream, getValue) == 7 * sizeof(void*));
static_assert(sizeof(PgrFilterStream) == 8 * sizeof(void*));
#endif

#endif
