#pragma once
// What the world's files share: the process-wide camera choice and statistics hook are
// forgotten when the world they belong to is cleared.

class ge_World;

void ge_WorldForget(ge_World *world);
