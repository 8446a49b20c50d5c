// The data model of the whole program: the run's configuration, the
// activations and weights of the three-layer network, and the pattern table.
// There is exactly one global instance of each; every array is declared at
// its largest size and only the prefix given by the configuration is used.
#pragma once

#include <cstdint>

inline constexpr int MaxPatterns = 10;
inline constexpr int MaxGridSide = 8;
inline constexpr int MaxInputs = MaxGridSide * MaxGridSide;  // without the bias unit
inline constexpr int MaxHidden = 20;                         // without the bias unit
inline constexpr int MaxOutputs = 10;
inline constexpr int PatternRowLength = MaxInputs + MaxOutputs;

// Working precision of every expression on reals; results are narrowed to
// float exactly where they are stored.
using Working = double;

// Set once by the setup dialogue.
struct NetConfig {
  int16_t patternCount;      // 1..10
  int16_t gridWidth;         // 1..8, the "X-Format"
  int16_t gridHeight;        // 1..8, the "Y-Format"
  int16_t inputCount;        // gridWidth * gridHeight
  int16_t outputCount;       // 1..10
  int16_t hiddenCount;       // 1..20
  int16_t epochCount;        // last epoch number; negative: no epoch
  int16_t protocolInterval;  // protocol every n epochs; 0: never
  float learningRate;        // 0.0..1.0
};

// Index 0 of inputAct and hiddenAct is the bias unit (always 1.0). The weight
// arrays are indexed [sending unit][receiving unit]; sending index 0 is the
// bias, receiving index 0 is unused (bias units receive nothing), as is
// element 0 of outputAct and teacherOut.
struct NetState {
  float inputAct[MaxInputs + 1];
  float hiddenAct[MaxHidden + 1];
  float outputAct[MaxOutputs + 1];
  float teacherOut[MaxOutputs + 1];
  float weightInHid[MaxInputs + 1][MaxHidden + 1];
  float weightHidOut[MaxHidden + 1][MaxOutputs + 1];
};

// patterns[p][c]: cell c (1..PatternRowLength) of pattern p (1..MaxPatterns).
// Cells 1..inputCount are the grid, row by row; cell inputCount + k is the
// teacher value of output unit k. Row 0 and cell 0 are unused.
using PatternRow = float[PatternRowLength + 1];
using PatternTable = PatternRow[MaxPatterns + 1];

// Written by the setup dialogue (and inputCount from its answers); read by
// every network operation, the editor, the answer line and the training run.
extern NetConfig netConfig;
// Written by the program run (bias units), the weight initialisation, forward
// propagation and learning; read by them, the answer line and the plot.
extern NetState netState;
// Written by the pattern table initialisation and the editor; read by forward
// propagation (PresentPattern), the editor and the answer line.
extern PatternTable patterns;
// Pattern shown in the editor, and the plain epochs' pattern counter. Written
// by the program run, the editor ("+", "-") and the training run; read by the
// editor and the answer line.
extern int16_t currentPattern;
// x of the next protocol column. Written by the training run (reset) and the
// protocol epoch; read by the protocol epoch.
extern uint16_t protocolColumn;

// Puts every global of the data model, and the random generator, back to the
// state at program start (all zero, the generator at its fixed start).
void ResetDataModel();
