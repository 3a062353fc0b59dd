#pragma once
// The world scale: the reciprocal of the configuration's GlobalScaling: (0.55 unless set).
// Distances of scene files and script arguments become engine units by x 100 x world scale.

extern float ge_WorldScale;
