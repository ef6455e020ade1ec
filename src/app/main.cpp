// Brimvale: a real-time polyphonic vocoder instrument.
#include "app/instrument.h"

int main() {
    return app::Run();
}
