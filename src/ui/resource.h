// Resource identifiers shared by the .rc files and the code.
#pragma once

#define IDD_PROGRESS 1500
#define IDC_MESSAGE 1000
