// The data set's exports (fennick.def): the process's one data set is made on the first
// GameDataSetQuery (not initialised) and ended by GameDataSetDestroy.
#pragma once

#include "dataset/game_data_set.h"

extern "C" {
CGameDataSet* GameDataSetQuery();
void GameDataSetDestroy();
}
