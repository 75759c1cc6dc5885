/*
 * Finds the last GBK character by walking from the start, because a trail byte can equal '\': 81
 * 5C does not end with a separator.
 */
#include "platform/gbk.h"

namespace gbk {

int LastCharOffset(const char* psz, int nLength)
{
    int nLast = -1;
    for (int i = 0; i < nLength; i += CharLength(psz, i, nLength))
        nLast = i;
    return nLast;
}

bool EndsWithSeparator(const char* psz, int nLength)
{
    const int nLast = LastCharOffset(psz, nLength);
    return nLast >= 0 && nLast == nLength - 1 && psz[nLast] == '\\';
}

}  // namespace gbk
