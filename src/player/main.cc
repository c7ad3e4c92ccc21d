#include "player/startup.h"

int main(int argc, char** argv) {
  player::Console console = player::Console::standard();
  return player::run(argc > 1 ? argv[1] : "orvel", console);
}
