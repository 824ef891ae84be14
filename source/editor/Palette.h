/*
 * Fixed opaque colours, each written as alpha, red, green and blue bytes, that the fader and the
 * graph share for panels, text and traces.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

/** The editor's nine colours. */
struct Palette
{
    static inline const juce::Colour gold { 0xfff5c518 };
    static inline const juce::Colour text { 0xfff0f0ff };
    static inline const juce::Colour panel { 0xff0f0f0f };
    static inline const juce::Colour textDim { 0xff7c818c };
    static inline const juce::Colour surface { 0xff151515 };
    static inline const juce::Colour textSecondary { 0xff9ca3af };
    static inline const juce::Colour panelEdge { 0xff1a1a1a };
    /* Has to stay opaque: the graph's cached layer starts with undefined pixels and is filled with
       this first. */
    static inline const juce::Colour background { 0xff0a0a0a };
    static inline const juce::Colour border { 0xff2a2a2a };
};
