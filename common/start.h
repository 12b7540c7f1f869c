// The first call of every main: the language chosen, standard output checked at exit,
// memory that cannot be had reported, and, in the programs that make processes or files,
// their clean-up installed for a failure and an interrupt.
#pragma once

#include "errors.h"
#include "language.h"

// `written`, `follows_locale`: as choose_language has them. The programs written in
// Chinese tag their own lines ("[warn]", "[err]"); the others start them with their name.
// `flush_first` writes out output that the program buffers itself. Returns the language
// spoken. Out of line, so that every main makes one call here and no store of its own.
[[gnu::noinline]] inline message_language
start_program(const char *program, message_language written, bool follows_locale,
              void (*clean_up)() = nullptr, void (*flush_first)() = nullptr) {
    const bool tagged = written == chinese;
    message_language spoken =
        choose_language(tagged ? "[warn]" : program_prefix(program), written, follows_locale);
    check_stdout_at_exit(tagged ? _("[err]写入标准输出失败: ") : _("write error: "));
    report_out_of_memory(tagged ? _("[err]内存不足: ") : program_prefix(program), flush_first);
    if (clean_up) clean_up_on_failure_and_signals(program, clean_up);
    return spoken;
}
