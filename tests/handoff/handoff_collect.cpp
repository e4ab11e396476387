// The callbacks take a MyCStringArray, which only C++ built from the same headers can lay out.
#include "handoff_collect.h"

#include <stdio.h>

#include "base/strings.h"

// The launcher keeps its own copy private; an inline growth path of the array may need one here.
void LvrOutOfMemory() { abort(); }

extern "C" int HandoffCollect(EnumCallback callback, const char* value, char* out, int outSize) {
    MyCStringArray values;
    callback(&values, value);
    callback(&values, value);
    int count = values.Count();
    if (count == 2 && strcmp(values.Item(0), values.Item(1)) != 0) return -1;
    snprintf(out, (size_t)outSize, "%s", count > 0 ? values.Item(0) : "");
    return count;
}
