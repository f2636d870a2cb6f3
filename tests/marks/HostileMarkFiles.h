#pragma once
// Mark-information files made to cost the reader as much as the format
// lets them, for tests, benchmarks and fuzz seeds.

#include <string>

namespace hostile {

// count freehand marks, each an outline of three points over height
// pixels: a few bytes per mark, every one with an outline of about
// 2 x height boundary cells.
inline std::string TallOutlines(int count, int height)
{
    std::string text =
        "imagesetting_flip=0;\r\nimagesetting_upsidedown=0;\r\nimagesetting_contrast=0;\r\n"
        "imagesetting_contrastvalue=0;\r\nimagesetting_contrastchannel=0;\r\nimagesetting_sharpness=0;\r\n"
        "imagesetting_sharpnessvalue=0;\r\nimagesetting_sharpnesschannel=0;\r\nimagesetting_brightness=0;\r\n"
        "imagesetting_brightnessvalue=0;\r\nimagesetting_brightnesschannel=0;\r\nuser=u;\r\ncomment=;\r\n"
        "comment_font=-24,0,0,0,400,0,0,0,0,0,0,0,32,System;\r\ncomment_color=RGB(0,0,0);\r\n"
        "view_pos=0,0,1000,1000;\r\nview_scale=1.000000;\r\ntime=2024/1/1;\r\n\r\n";
    for (int i = 0; i < count; ++i) {
        const std::string x = std::to_string(10 + i);
        text += "markid=" + std::to_string(i + 1) + ";\r\nshape=5;\r\npoint_list=(" + x + ",10),(" + x + "1," +
                std::to_string(10 + height) + "),(" + x + "2,10);\r\n\r\n";
    }
    return text + "\r\n";
}

}  // namespace hostile
