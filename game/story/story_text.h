#pragma once
// The story's lists cleared by the game object's script-list clear. Game thread only.

// The cut-scenes freed, the scene-file text tables deleted, the speech table emptied, the hit
// effects, panels and icons forgotten.
void ge_Story_ClearStoryLists();
