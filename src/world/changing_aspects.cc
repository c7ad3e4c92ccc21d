/*
 * Starts with one false flag per aspect and sets it at a change whose two values differ; no flag
 * is ever cleared again.
 */
#include "world/changing_aspects.h"

namespace world {

std::vector<bool> changing_aspects(const EventSystem& system) {
  std::vector<bool> changing(system.aspect_count(), false);
  for (const Event& event : system.events()) {
    for (const Alternative& alternative : event.alternatives()) {
      for (const Change& change : alternative) {
        if (change.from != change.to) changing[change.aspect] = true;
      }
    }
  }
  return changing;
}

}  // namespace world
