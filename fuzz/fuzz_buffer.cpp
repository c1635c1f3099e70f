// libFuzzer target for buffer contents, as buffer_load hands any file to a
// script: the bytes go into a buffer of each kind and alignment the first
// two bytes pick, and the script's reads, peeks, seeks, string reads,
// copies, fills, digests and base64 run over them. No access may leave the
// block (the sanitizers watch), a wrap buffer's position stays at its data,
// and base64 of the bytes decodes back to the same bytes.
#include "data/Buffer.h"
#include "base/MemoryManager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 65536) return 0;
    const int32_t kind = data[0] % 4;
    const int32_t alignment = 1 << (data[1] % 11);
    const uint8_t* bytes = data + 2;
    const int32_t length = static_cast<int32_t>(size - 2);

    IBuffer* b = Buffer_New(0, kind, alignment);
    // A fast buffer has a fixed size: give it room first, as a script would.
    if (kind == BUFFER_FAST || kind == BUFFER_WRAP || kind == BUFFER_FIXED) b->Resize(length);
    static_cast<Buffer_Standard*>(b)->PutBytes(bytes, length, false, 0, -1, 0);

    CValue v = {};
    // Reads of every type, driven by the contents themselves.
    for (int32_t i = 0; i < 256 && b->GetSize() > 0; ++i) {
        const int32_t type = 1 + (bytes[i % (length > 0 ? length : 1)] % 12);
        const int32_t before = b->GetPosition();
        if (b->Read(type, &v) == -3) b->Seek(0, 0);
        // Alignment may carry a fixed buffer's position past its end, but
        // never below its start; a wrap buffer's is past it only by a string
        // read that ended at the end (the next access wraps it).
        if (b->GetPosition() < 0 || (kind == BUFFER_WRAP && b->GetPosition() > b->GetSize() + 1)) abort();
        b->Peek(before * 7 - 3, type, &v);
        b->Seek(i % 3, before - i);
    }
    char* text = b->ReadString();
    MEM_FREE(text);

    // Base64 of the whole round trips.
    b->Base64Encode(&v, 0, -1);
    if (v.Kind() == VALUE_STRING && v.text && b->GetKind() != BUFFER_FAST) {
        Buffer_Standard* back = Buffer_NewStandard();
        back->Base64Decode(v.text, 0, -1);
        if (back->GetSize() < b->GetSize() || memcmp(back->GetData(), b->GetData(), b->GetSize()) != 0) {
            fprintf(stderr, "base64 round trip changed the bytes\n");
            abort();
        }
        Buffer_Destroy(back);
    }
    b->MD5(&v, length / 3 - 5, length);
    b->SHA1(&v, -length, length * 2);

    IBuffer* other = Buffer_New(length / 2 + 1, (kind + 1) % 3, alignment);
    b->Copy(length / 4, length, other, -3);
    other->Copy(-7, -1, b, length / 5);
    CValue filler = {};
    filler.real = length;
    b->Fill(length / 6, length, 1 + data[0] % 10, &filler, -1, true);
    b->Resize(length / 2);
    b->Write(BUFFER_F64, &filler);

    CValue::Free(&v);
    Buffer_Destroy(other);
    Buffer_Destroy(b);
    return 0;
}
