/* The public header compiled as C, calling through the MinGW import library. */
#include "qantrel.h"

int qantrel_called_from_c(void)
{
    /* The inspector reports 0x00050000; an erase without a directory is refused. */
    return DBTVER(0) == 0x00050000 && ERASEDB(NULL, NULL, 0) == 1 ? 0 : 1;
}
