#include "program/ProgramHome.h"

#include <sys/stat.h>

namespace evenset::program
{
ProgramHome::ProgramHome()
{
    file (".asoundrc").replaceWithText ("pcm.!default { type null }\nctl.!default { type hw card 0 }\n");
    runtime.createDirectory();
    ::chmod (runtime.getFullPathName().toRawUTF8(), 0700);
}
} // namespace evenset::program
