#pragma once
// The scene language's "Material" block and the services materials and textures reach
// through hooks.

// Installs the "Material" block reader and the services materials and textures use.
// Start-up, once.
void e3dMaterials_Start();
