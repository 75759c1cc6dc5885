/* The quick start of the guide: validate a database, print the tools library's version. */
#include <stdio.h>
#include "qantrel.h"

int main(void)
{
    int result = VALIDATEDB("D:\\DATA", "sales.db", "dba", "secret", NULL, 0);
    printf("VALIDATEDB %s\n", result == 0 ? "succeeded" : "failed");
    printf("tools library version 0x%08X\n", (unsigned)DBTVER(0));
    return result;
}
