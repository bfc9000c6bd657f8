// Resource ids of Ridgeon.dll.
#pragma once

#define IDD_RIDGEON_SETUP 22000
#define IDC_RIDGEON_GAMMA 22000
