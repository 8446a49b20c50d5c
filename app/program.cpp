// The program run: title screen, setup dialogue, and the phases after it.
#include "app/program.h"

#include <string_view>

#include "console/console.h"
#include "net/net_state.h"
#include "net/network.h"
#include "patterns/patterns.h"
#include "term/device.h"
#include "training/training.h"

namespace {

constexpr std::string_view Title = "Musternetz: ein Backpropagation-Netz lernt Rastermuster";
constexpr std::string_view Rule = "-------------------------------------------------------";
static_assert(Title.size() == 55 && Rule.size() == Title.size());

// The prompts, in code page 437 ("\x9a" is the Ü).
constexpr std::string_view PromptPatterns = "Wieviele Muster soll das Netz erkennen, (1.. 10)? ";
constexpr std::string_view PromptWidth = "Welches X-Format sollen die Muster haben, (1.. 8)? ";
constexpr std::string_view PromptHeight = "Welches Y-Format sollen die Muster haben, (1.. 8)? ";
constexpr std::string_view PromptOutputs = "Wieviele Output-Units soll das Netz haben, (1.. 10)? ";
constexpr std::string_view PromptHidden = "Wieviele Hidden-Units soll das Netz haben, (1.. 20)? ";
constexpr std::string_view PromptEpochs =
    "\x9a"
    "ber wieviele Epochen soll gelernt werden? ";
constexpr std::string_view PromptProtocol = "Protokoll alle 'n' Schritte (0=keines), n=";
constexpr std::string_view PromptRate = "Wie hoch soll die Lernrate sein (0.. 1)? ";

// One question on a line of its own, asked until the answer lies in lo..hi.
// The answer is stored before it is tested.
void AskInteger(std::string_view prompt, int16_t& field, int lo, int hi) {
  do {
    WriteLineEnd();
    WriteText(prompt);
    field = ReadInteger();
  } while (field < lo || field > hi);
}

}  // namespace

void ShowTitle() {
  TextMode();
  UseMagenta();
  WriteText(Title);
  WriteLineEnd();
  WriteText(Rule);
  WriteLineEnd();
  WriteLineEnd();
}

void AskSetup() {
  while (true) {
    UseYellow();
    WriteText(PromptPatterns);
    netConfig.patternCount = ReadInteger();
    if (netConfig.patternCount >= 1 && netConfig.patternCount <= MaxPatterns) break;
    ShowTitle();
  }
  AskInteger(PromptWidth, netConfig.gridWidth, 1, MaxGridSide);
  AskInteger(PromptHeight, netConfig.gridHeight, 1, MaxGridSide);
  netConfig.inputCount = static_cast<int16_t>(netConfig.gridWidth * netConfig.gridHeight);
  AskInteger(PromptOutputs, netConfig.outputCount, 1, MaxOutputs);
  AskInteger(PromptHidden, netConfig.hiddenCount, 1, MaxHidden);
  AskInteger(PromptEpochs, netConfig.epochCount, INT16_MIN, INT16_MAX);
  AskInteger(PromptProtocol, netConfig.protocolInterval, INT16_MIN, INT16_MAX);
  do {
    WriteLineEnd();
    WriteText(PromptRate);
    netConfig.learningRate = ReadReal();
  } while (!(netConfig.learningRate >= 0.0f && netConfig.learningRate <= 1.0f));
}

void RunProgram() {
  term::Open(0, 1);
  ShowTitle();
  AskSetup();
  // The bias units; nothing writes them again.
  netState.inputAct[0] = 1.0f;
  netState.hiddenAct[0] = 1.0f;

  InitWeights(netState);
  InitPatternTable();

  // First editing phase: the patterns as edited are the training set.
  currentPattern = 1;
  TextMode();
  EditPatterns(patterns, currentPattern);

  TrainNetwork();

  // Second editing phase: the send command now shows the trained answers.
  currentPattern = 1;
  TextMode();
  EditPatterns(patterns, currentPattern);

  term::Close();
}
