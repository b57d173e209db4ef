#pragma once

// Teaches this process's fontconfig that the layouts' face "微软雅黑" (and "Microsoft YaHei")
// is WenQuanYi Micro Hei unless the real face is installed, and that sans text falls back to
// WenQuanYi Micro Hei for CJK. Safe to call from any thread, any number of times; only the
// first call does the work.
void RegisterFontAliases();
