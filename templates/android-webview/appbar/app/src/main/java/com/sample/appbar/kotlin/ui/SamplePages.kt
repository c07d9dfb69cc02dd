package com.sample.appbar.kotlin.ui

import androidx.compose.material.icons.Icons
import androidx.compose.material.icons.filled.Favorite
import androidx.compose.material.icons.filled.Home
import androidx.compose.material.icons.filled.Star
import androidx.compose.ui.graphics.vector.ImageVector

/** One page of the sample app: its label in bars and menus, its address and its icon. */
data class SamplePage(val label: String, val url: String, val icon: ImageVector)

/** The pages the sample layouts show; the blank and app-bar layouts show the first one. */
val samplePages = listOf(
    SamplePage("Home", "https://example.com/", Icons.Default.Home),
    SamplePage("Trending", "https://example.org/", Icons.Default.Star),
    SamplePage("Stats", "https://example.net/", Icons.Default.Favorite),
)
