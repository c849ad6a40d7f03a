/*
 * Loads a picture with l_loadpic and returns its pixels only when the width matches exactly and
 * the height matches exactly (or, with at_least, reaches the asked rows); any other size ends in
 * s_panic naming the loader and the file.
 */
#include "pictures/sized.h"

#include "pictures/picture.h"
#include "resources/report.h"

void* load_sized_picture(const char* loader, const char* name, int type, int k, int width, int height, bool at_least)
{
    picture_record record;
    l_loadpic(name, record, type, k);
    const picture_state& got = picture_loader();
    const bool rows_ok = at_least ? got.height >= height : got.height == height;
    if (got.width == width && rows_ok) return record.pixels;
    if (at_least)
        s_panic("%s: %s is %dx%d, not %d wide with at least %d rows", loader, name, got.width, got.height, width, height);
    s_panic("%s: %s is %dx%d, not %dx%d", loader, name, got.width, got.height, width, height);
}
