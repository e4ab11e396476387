// The one message a later run of an application sends to its running instance: the working directory
// it would have started in, then every argument its main would have got. Little-endian throughout:
//
//   "LVRI"  format (1)  count  body length    then count times: length, bytes
//   4       4           4      4              4 + length each
//
// Each string is UTF-8 without a zero byte. The instance answers with two bytes: "OK" once it holds
// the message, "NO" when it refuses it. A peer that is not the same user gets no answer at all.
#pragma once

#include <stdint.h>

#include "base/strings.h"

enum {
    INSTANCE_HEADER_SIZE = 16,
    INSTANCE_FORMAT = 1,
    // Twice what Linux lets one command line carry with the usual 8 MiB stack limit, so a run never
    // meets it in practice; a message that would exceed it is not sent (the run starts on its own).
    INSTANCE_BODY_LIMIT = 4 * 1024 * 1024,
    INSTANCE_REPLY_SIZE = 2,
};

extern const char kInstanceAccepted[INSTANCE_REPLY_SIZE + 1];  // "OK"
extern const char kInstanceRefused[INSTANCE_REPLY_SIZE + 1];   // "NO"

/// Checks a header; count and bodyLength receive its fields. False with why set when the message
/// cannot be one (another mark or format, a body over the limit, more strings than the body can hold).
bool ReadInstanceHeader(const unsigned char* header, uint32_t* count, uint32_t* bodyLength, MyCString& why);
/// Decodes length bytes of body holding count strings into strings (emptied first). False with why
/// set when a string is cut, is not strict UTF-8, holds a zero byte, or bytes are left over.
bool DecodeInstanceBody(const unsigned char* body, uint32_t length, uint32_t count, MyCStringArray& strings,
                        MyCString& why);
/// The whole message (header and body) for strings, which must be UTF-8 already. False, with out
/// emptied, when the body would exceed the limit.
bool EncodeInstanceMessage(MyCStringArray& strings, CBufferT<char>& out);
