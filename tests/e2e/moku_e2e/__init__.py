"""Drives the real Moku binary on a real X server, with test pages that report back."""
