/* Calls an exported collecting callback the way the launcher's own lookups do. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*EnumCallback)(void* context, const char* value);

/* Calls callback twice with value on one fresh string array and copies the first item into out.
 * Returns the number of items the array then holds, or -1 when the two items differ. */
int HandoffCollect(EnumCallback callback, const char* value, char* out, int outSize);

#ifdef __cplusplus
}
#endif
