// The intro demo: all twelve patterns, one after the other.
#include "io/io.h"
#include "patterns/patterns.h"

namespace lampcore {

void run_intro(float s)
{
    chase_up(s);
    chase_down(s);
    blink_all(half_interval(s));
    chase_inside_out(s);
    chase_outside_in(s);
    blink_alternate(half_interval(s));
    fill_up(s);
    fill_down(s);
    blink_halves(s);
    fill_inside_out(s);
    fill_outside_in(s);
    random_lamps(s);
    for (const FilePattern& p : file_patterns)
        if (p.in_intro)
            run_file_pattern(p, s);
    set_lamps(0);
}

}  // namespace lampcore
