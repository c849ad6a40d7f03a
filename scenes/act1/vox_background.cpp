// The voxel scene's loader, so far only its background picture, which the smoke scene
// cross-fades into. It loads in the voxel loader's place so the heap keeps its order; the rest of
// the voxel scene's data joins it here.
#include "frame/scenes.h"
#include "scenes/shared_pictures.h"
#include "pictures/sized.h"

void vox_scene_load()
{
    vox_background = load_picture16("vox_scene_load", "constan0.jpg", 2, 320, 200);
}
