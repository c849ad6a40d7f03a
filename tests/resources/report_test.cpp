// A panic names the files in hand that its message does not name, the outermost first.
#include <gtest/gtest.h>

#include "resources/report.h"
#include "tests/support/panic_capture.h"

namespace {

TEST(PanicFiles, NamesEveryFileInHandThatTheMessageDoesNot)
{
    // With no file scope open, the message stays unchanged.
    EXPECT_PANIC(s_panic("gif.getb: unexpected end of gif file"), "gif.getb: unexpected end of gif file");
    const panic_file_scope script("credits.scr");
    EXPECT_PANIC(s_panic("script: wrong number x."), "script: wrong number x. (reading credits.scr)");
    {
        const panic_file_scope picture("musicb.gif");
        // Nested scopes are listed outermost first, joined by " > ".
        EXPECT_PANIC(s_panic("gif.getb: unexpected end of gif file"),
                     "gif.getb: unexpected end of gif file (reading credits.scr > musicb.gif)");
        // The message already names musicb.gif, so only credits.scr is added.
        EXPECT_PANIC(s_panic("l_loadfile: %s not found", "musicb.gif"), "l_loadfile: musicb.gif not found (reading credits.scr)");
        const panic_file_scope nothing(nullptr);
        // Both files in hand appear in the message, so nothing is added, and the null scope
        // contributes no name.
        EXPECT_PANIC(s_panic("credits.scr: musicb.gif is bad"), "credits.scr: musicb.gif is bad");
    }
    // Leaving the block closed the picture scope.
    EXPECT_PANIC(s_panic("credit problem"), "credit problem (reading credits.scr)");
}

}  // namespace
