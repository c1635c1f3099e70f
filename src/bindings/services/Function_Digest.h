// The digest and base64 built-ins of the "Nimb.." group.
#pragma once

#include <cstdint>

struct BuiltinEntry;

// base64_encode, base64_decode, md5_string_unicode, md5_string_utf8,
// md5_file, sha1_string_unicode, sha1_string_utf8 and sha1_file, in that
// order, for the group's table to register in their place.
const BuiltinEntry* Function_Digest_Entries(int32_t* count);
