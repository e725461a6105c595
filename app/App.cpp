#include "App.h"

#include <memory>

#include "Clipboard.h"
#include "NilObjectException.h"
#include "NthField.h"
#include "PollingWindow.h"
#include "Timer.h"

void App::Event_Open() {
  const Clipboard clipboard;
  // Read once and without asking first: a clipboard without text reads as
  // the empty text, which gives two empty PID texts.
  const std::string handOff = clipboard.Text();
  fMyProcessPID = NthField(handOff, ",", 1);
  fTargetPID = NthField(handOff, ",", 2);
  Require(PollingWindow()).SetTop(-1000);
  Require(PollingWindow()).SetLeft(-1000);
  Require(Require(PollingWindow()).PollingTimer()).SetMode(Timer::kModeMultiple);
}

class App& App() {
  return Require(std::dynamic_pointer_cast<class App>(Application::Instance()));
}
