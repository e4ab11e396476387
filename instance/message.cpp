/*
 * Turns a list of strings into one message and back. The receiver checks the first 16 bytes with
 * ReadInstanceHeader, reads as many body bytes as it reports, and hands body and count to
 * DecodeInstanceBody, which relies on that length being within the limit. EncodeInstanceMessage
 * keeps the same limit on the sending side.
 */
#include "instance/message.h"

#include <string.h>

#include "base/unicode.h"

const char kInstanceAccepted[INSTANCE_REPLY_SIZE + 1] = "OK";
const char kInstanceRefused[INSTANCE_REPLY_SIZE + 1] = "NO";

namespace {

const char kMark[4] = {'L', 'V', 'R', 'I'};

// Built byte by byte, so neither the host's byte order nor alignment matters: 01 02 00 00 gives
// 513.
uint32_t Get32(const unsigned char* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

void Put32(CBufferT<char>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.Append((char)(v >> (8 * i)));
}

}  // namespace

bool ReadInstanceHeader(const unsigned char* header, uint32_t* count, uint32_t* bodyLength, MyCString& why) {
    if (memcmp(header, kMark, sizeof kMark) != 0) {
        why = "not a message of this launcher";
        return false;
    }
    uint32_t format = Get32(header + 4);
    *count = Get32(header + 8);
    *bodyLength = Get32(header + 12);
    // A string takes at least its 4 length bytes, so a body of 12 bytes holds at most 3; dividing
    // the body cannot overflow as multiplying the count could.
    if (format != INSTANCE_FORMAT) {
        why.Format("message format %lu, not %d", (unsigned long)format, INSTANCE_FORMAT);
    } else if (*bodyLength > INSTANCE_BODY_LIMIT) {
        why.Format("a message of %lu bytes, over the limit of %d", (unsigned long)*bodyLength, INSTANCE_BODY_LIMIT);
    } else if (*count == 0) {
        why = "a message without a working directory";
    } else if (*count > *bodyLength / 4) {
        // Checked before anything is read, so a count cannot make the instance allocate for strings
        // the body cannot hold.
        why.Format("%lu strings cannot fit in %lu bytes", (unsigned long)*count, (unsigned long)*bodyLength);
    } else {
        return true;
    }
    return false;
}

bool DecodeInstanceBody(const unsigned char* body, uint32_t length, uint32_t count, MyCStringArray& strings,
                        MyCString& why) {
    strings.Clear();
    uint32_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (length - at < 4) {
            why.Format("string %lu is cut", (unsigned long)i);
            return false;
        }
        uint32_t n = Get32(body + at);
        at += 4;
        // at never passes length, so the subtraction cannot wrap, while at + n could for a huge n.
        if (n > length - at) {
            why.Format("string %lu is cut", (unsigned long)i);
            return false;
        }
        const char* text = reinterpret_cast<const char*>(body + at);
        // Strings are stored through c_str(), so a zero byte inside one would cut it short.
        if (memchr(text, 0, n)) {
            why.Format("string %lu holds a zero byte", (unsigned long)i);
            return false;
        }
        if (!IsStrictUtf8(text, (int)n)) {
            why.Format("string %lu is not UTF-8", (unsigned long)i);
            return false;
        }
        MyCString one(text, (int)n);
        strings.Add(one.c_str());
        at += n;
    }
    if (at != length) {
        why.Format("%lu bytes after the last string", (unsigned long)(length - at));
        return false;
    }
    return true;
}

bool EncodeInstanceMessage(MyCStringArray& strings, CBufferT<char>& out) {
    out.SetLength(0);
    // Summed in 64 bits so that it cannot wrap before the limit is checked: "/tmp" and "a" make 4
    // + 4 + 4 + 1 = 13.
    uint64_t body = 0;
    for (int i = 0; i < strings.Count(); ++i) body += 4 + strlen(strings.Item(i));
    if (body > INSTANCE_BODY_LIMIT) return false;
    out.Append(kMark, (int)sizeof kMark);
    Put32(out, INSTANCE_FORMAT);
    // An empty list is encoded with count 0, which ReadInstanceHeader refuses.
    Put32(out, (uint32_t)strings.Count());
    Put32(out, (uint32_t)body);
    for (int i = 0; i < strings.Count(); ++i) {
        const char* text = strings.Item(i);
        uint32_t n = (uint32_t)strlen(text);
        Put32(out, n);
        out.Append(text, (int)n);
    }
    return true;
}
